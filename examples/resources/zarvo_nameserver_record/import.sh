terraform import zarvo_nameserver_record.www example.com:98765
