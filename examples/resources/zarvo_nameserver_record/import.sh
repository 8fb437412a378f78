# By the registrar's record number
terraform import zarvo_nameserver_record.www example.com:98765

# By name and type; the name is empty for the zone apex (example.com::MX)
terraform import zarvo_nameserver_record.www example.com:www:A

# By name, type and content, where one name and type hold several records
terraform import zarvo_nameserver_record.www example.com:www:A:192.0.2.10
