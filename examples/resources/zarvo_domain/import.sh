terraform import zarvo_domain.example example.com
